using System.Runtime.CompilerServices;

namespace Game
{
    // Calls that never return, for the call budget.
    public static class Spin
    {
        static int s_Stop;

        [MethodImpl(MethodImplOptions.NoInlining)]
        static int Step(int i) { return i == -7 ? s_Stop++ : i + 1; }

        // A loop that calls: the abort lands at the next call.
        public static int Calling()
        {
            int i = 0;
            while (s_Stop == 0) i = Step(i);
            return i;
        }

        // A loop that neither calls nor allocates: the runtime stops the thread where it is to raise the abort.
        public static int Bare()
        {
            int i = 0;
            while (s_Stop == 0) i++;
            return i;
        }

        // Catches the abort and spins on: the runtime raises it again at the end of the catch block.
        public static int Swallowing()
        {
            int n = 0;
            while (s_Stop == 0)
            {
                try { Calling(); }
                catch (System.Threading.ThreadAbortException) { n++; }
            }
            return n;
        }
    }
}
