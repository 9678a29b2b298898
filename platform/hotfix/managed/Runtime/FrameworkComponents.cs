using System;
using System.Runtime.CompilerServices;
using KorEngine;

namespace Framework
{
    // The framework's synchronised transform: added after the object's NetworkIdentity, on the server and in
    // the client's spawn handler alike, it sends the server's position (changes past posError per axis, 0.05
    // by default) to every connection that has a player, and the client's copy follows it.
    public class PPTransform : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Add(long go);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern float INTERNAL_GetPosError(long id);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetPosError(long id, float value);

        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_RegisterClientHandlers();

        internal PPTransform(long id) : base(id) { }

        // Client only: the handlers of the transform states (and the animation names) for a client that a
        // NetworkManagerAdapter runs; call it right after StartClient.
        public static void RegisterClientHandlers() { INTERNAL_RegisterClientHandlers(); }

        public static PPTransform AddTo(GameObject go)
        {
            if (ReferenceEquals(go, null)) throw new ArgumentNullException("go");
            long id = INTERNAL_Add(go.m_NativeId);
            return id == 0 ? null : new PPTransform(id);
        }

        public float posError { get { return INTERNAL_GetPosError(m_NativeId); } set { INTERNAL_SetPosError(m_NativeId, value); } }
    }
}

namespace PP
{
    // The framework's networked animator: added after the object's Framework.PPTransform, on the server and in
    // the client's spawn handler alike. The server plays names on two layers (0 the base layer, any other
    // layer 1); each connection with a player gets the changes, and the callbacks registered for a name run
    // on either side when that name becomes current. The component drives no animation itself.
    public class PPAnimator : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Add(long go);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_RegisterAnim(long id, string name, Action<string> handler);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_PlayAnim(long id, string name, int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_ResetAnim(long id);
        // which: 0 current base, 1 current layer 1, 2 last base, 3 last layer 1.
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_HasName(long id, int which);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string INTERNAL_GetName(long id, int which);

        internal PPAnimator(long id) : base(id) { }

        public static PPAnimator AddTo(GameObject go)
        {
            if (ReferenceEquals(go, null)) throw new ArgumentNullException("go");
            long id = INTERNAL_Add(go.m_NativeId);
            return id == 0 ? null : new PPAnimator(id);
        }

        // Both sides: handler runs with the name each time it becomes the current name of a layer (a null
        // handler is ignored, as in Lua).
        public void RegisterAnim(string name, Action<string> handler)
        {
            if (name == null) throw new ArgumentNullException("name");
            if (handler == null) return;
            INTERNAL_RegisterAnim(m_NativeId, name, handler);
        }

        // Server only (a client logs a warning and nothing changes).
        public void PlayAnim(string name, int layer)
        {
            if (name == null) throw new ArgumentNullException("name");
            INTERNAL_PlayAnim(m_NativeId, name, layer);
        }
        public void ResetAnim() { INTERNAL_ResetAnim(m_NativeId); }

        // The names, null before one was played.
        public string curAnimID { get { return Name(0); } }
        public string layer1AnimID { get { return Name(1); } }
        public string lastCurAnimID { get { return Name(2); } }
        public string lastLayer1AnimID { get { return Name(3); } }

        private string Name(int which) { return INTERNAL_HasName(m_NativeId, which) ? INTERNAL_GetName(m_NativeId, which) : null; }
    }
}
