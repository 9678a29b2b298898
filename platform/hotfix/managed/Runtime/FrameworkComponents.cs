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
