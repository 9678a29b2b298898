using System.Collections;
using System.Runtime.CompilerServices;

namespace KorEngine
{
    // Base class of hot-fix behaviours. The engine drives it through a native component that the component
    // adaptor attaches (GameObject.AddComponent): override the lifecycle methods you need.
    public class KorBehaviour : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern long INTERNAL_StartCoroutine(long id, IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_StopAllCoroutines(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool INTERNAL_GetEnabled(long id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_SetEnabled(long id, bool enabled);

        public virtual void Awake() { }
        public virtual void OnEnable() { }
        public virtual void Start() { }
        public virtual void Update() { }
        public virtual void LateUpdate() { }
        public virtual void OnDisable() { }
        public virtual void OnDestroy() { }

        public bool enabled
        {
            get { return INTERNAL_GetEnabled(m_NativeId); }
            set { INTERNAL_SetEnabled(m_NativeId, value); }
        }

        // Runs the routine on the engine's routine runner: yield null for the next frame, a WaitForSeconds for
        // a timed wait, another IEnumerator to run it nested.
        public Coroutine StartCoroutine(IEnumerator routine)
        {
            long id = INTERNAL_StartCoroutine(m_NativeId, routine);
            return id == 0 ? null : new Coroutine();
        }
        public void StopAllCoroutines() { INTERNAL_StopAllCoroutines(m_NativeId); }
    }

    public class YieldInstruction { }

    // A started routine. m_Id names the native routine for StopCoroutine (0: not stoppable by handle).
    public sealed class Coroutine : YieldInstruction
    {
        internal long m_Id;
        internal Coroutine() { }
        internal Coroutine(long id) { m_Id = id; }
    }

    public sealed class WaitForSeconds : YieldInstruction
    {
        public float seconds;
        public WaitForSeconds(float seconds) { this.seconds = seconds; }
    }
}
