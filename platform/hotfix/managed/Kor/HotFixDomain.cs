namespace Kor.KorCPP
{
    // The interpreter domain as hot-fix code sees it: what the launcher hands to main.Main as its second argument
    // and what HotFixFunctionHelper.Init takes to select interpreted mode. Made by the runtime only.
    public sealed class HotFixDomain
    {
        internal int m_Serial;

        private HotFixDomain() { }

        // Serial number of the domain within the process.
        public int serial { get { return m_Serial; } }

        public override string ToString() { return "HotFixDomain#" + m_Serial; }
    }
}
