using System.Runtime.CompilerServices;

namespace KorEngine
{
    // Managed face of an engine object. It holds only the native instance id; a destroyed engine object
    // compares equal to null, as engine objects do.
    public class Object
    {
        internal long m_NativeId;

        protected Object() { }
        internal Object(long nativeId) { m_NativeId = nativeId; }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool INTERNAL_IsAlive(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern string INTERNAL_GetName(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_SetName(long id, string name);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_Destroy(long id, float delay);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_DontDestroyOnLoad(long id);

        public string name
        {
            get { return INTERNAL_GetName(m_NativeId); }
            set { INTERNAL_SetName(m_NativeId, value); }
        }

        public long GetInstanceID() { return m_NativeId; }

        public static void Destroy(Object obj) { Destroy(obj, 0f); }
        public static void Destroy(Object obj, float delay)
        {
            if (!IsNull(obj)) INTERNAL_Destroy(obj.m_NativeId, delay);
        }
        public static void DontDestroyOnLoad(Object obj)
        {
            if (!IsNull(obj)) INTERNAL_DontDestroyOnLoad(obj.m_NativeId);
        }

        private static bool IsNull(Object o)
        {
            return ReferenceEquals(o, null) || o.m_NativeId == 0 || !INTERNAL_IsAlive(o.m_NativeId);
        }

        public static bool operator ==(Object a, Object b)
        {
            bool an = IsNull(a), bn = IsNull(b);
            if (an || bn) return an && bn;
            return a.m_NativeId == b.m_NativeId;
        }
        public static bool operator !=(Object a, Object b) { return !(a == b); }
        public static implicit operator bool(Object o) { return !IsNull(o); }

        public override bool Equals(object other)
        {
            Object o = other as Object;
            return o == this;
        }
        public override int GetHashCode() { return m_NativeId.GetHashCode(); }
        public override string ToString() { return IsNull(this) ? "null" : name; }
    }
}
