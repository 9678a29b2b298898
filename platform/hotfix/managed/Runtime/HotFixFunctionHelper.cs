using System.Collections;
using System.Runtime.CompilerServices;
using KorEngine;

// Creation of hot-fix class instances and calls of their methods by name, in interpreted mode (the classes of
// the domain given to Init) or native mode (classes compiled into the program). Class names without a dot get
// NAMESPACE in front.
public static class HotFixFunctionHelper
{
    public const string NAMESPACE = "HotFixCodePP.";

    // Selects the mode: with the domain handed to main.Main and useDll true, interpreted mode on that domain.
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern void Init(object appDomain, bool useDll);
    public static void Init(object appDomain) { Init(appDomain, true); }

    // A new instance of the named class, built with the arguments p (the parameterless constructor when null).
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern object InstantiateObject(string clsName, object[] p);

    // Calls the named method on instance (null for a static method); null when the class or method is absent.
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern object DoFunction(object instance, string clsName, string methodName, object[] data);

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern long INTERNAL_DoCoroutine(IEnumerator coroutine);

    // Runs the routine on the routine host of the group "HotFix" (which does not survive scene loads).
    public static Coroutine DoCoroutine(IEnumerator coroutine)
    {
        long id = INTERNAL_DoCoroutine(coroutine);
        return id == 0 ? null : new Coroutine(id);
    }
}
