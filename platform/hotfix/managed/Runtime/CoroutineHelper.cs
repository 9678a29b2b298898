using System.Collections;
using System.Runtime.CompilerServices;
using KorEngine;

// Hosts for resumable routines of code that is not a component: one host component per group name, each on a
// scene object of its own ("<group>_CouroutineMono") made on demand.
public sealed class CoroutineHelper
{
    private static CoroutineHelper s_Instance;

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern long INTERNAL_GetCoroutineMono(string type);
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern long INTERNAL_CreateMono(string type, bool dontDestroyOnloaded);
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern long INTERNAL_DoFunc(string type, IEnumerator coroutine, bool dontDestroyOnloaded);
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void INTERNAL_StopCoroutine(string type, long coroutine);
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void INTERNAL_StopAllCouroutine(string type);

    private CoroutineHelper() { }

    public static CoroutineHelper instance
    {
        get
        {
            if (s_Instance == null) s_Instance = new CoroutineHelper();
            return s_Instance;
        }
    }

    // The live host of the group, or null.
    public CoroutineMono GetCoroutineMono(string type) { return CoroutineMono.FromId(INTERNAL_GetCoroutineMono(type)); }

    // The host of the group, made when there is none (and marked to survive scene loads if asked).
    public CoroutineMono CreateMono(string type, bool dontDestroyOnloaded)
    {
        return CoroutineMono.FromId(INTERNAL_CreateMono(type, dontDestroyOnloaded));
    }

    // Starts the routine on the group's host; null when nothing was started.
    public Coroutine DoFunc(string type, IEnumerator coroutine, bool dontDestroyOnloaded)
    {
        long id = INTERNAL_DoFunc(type, coroutine, dontDestroyOnloaded);
        return id == 0 ? null : new Coroutine(id);
    }

    public void StopCoroutine(string type, Coroutine coroutine)
    {
        INTERNAL_StopCoroutine(type, coroutine == null ? 0 : coroutine.m_Id);
    }

    public void StopAllCouroutine(string type) { INTERNAL_StopAllCouroutine(type); }
}

// The host component of a routine group.
public sealed class CoroutineMono : Component
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern long INTERNAL_DoCoroutine(long id, IEnumerator couroutine);

    private CoroutineMono(long nativeId) : base(nativeId) { }
    internal static CoroutineMono FromId(long id) { return id == 0 ? null : new CoroutineMono(id); }

    public Coroutine DoCoroutine(IEnumerator couroutine)
    {
        long id = INTERNAL_DoCoroutine(m_NativeId, couroutine);
        return id == 0 ? null : new Coroutine(id);
    }
}
