using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

// Engine and library types that hot-fix code names in delegate shapes and callbacks. The engine layer has no
// native counterpart for some of them (physics contacts, the networking package's reader and connections,
// sprite atlases); they are plain managed types here, made and filled by whichever native part raises them.

namespace KorEngine.EventSystems
{
    public class BaseEventData
    {
        public bool used;
        public void Use() { used = true; }
    }

    // One pointer notification of the UI (mirrors the engine's pointer event data).
    public class PointerEventData : BaseEventData
    {
        public Vector2 position;
        public GameObject pointerEnter;
        public GameObject pointerPress;
        public int clickCount;
    }
}

namespace KorEngine
{
    public class Collider : Component
    {
        public bool isTrigger;
    }

    public class Collider2D : Component
    {
        public bool isTrigger;
    }

    public class Collision
    {
        public Collider collider;
        public GameObject gameObject;
        public Vector3 relativeVelocity;
        // The contact points and their normals (from the other collider towards this one); empty on exit.
        public Vector3[] contactPoints;
        public Vector3[] contactNormals;
        public int contactCount { get { return contactPoints == null ? 0 : contactPoints.Length; } }
    }

    public class Collision2D
    {
        public Collider2D collider;
        public GameObject gameObject;
        public Vector2 relativeVelocity;
    }
}

namespace KorEngine.Networking
{
    public class NetworkBehaviour : KorBehaviour
    {
        public uint netId;
    }

    // Reads what a remote call carries.
    public partial class NetworkReader
    {
        public byte[] buffer;
        public int Position;

        public NetworkReader() : this(new byte[0]) { }
        public NetworkReader(byte[] bytes) { buffer = bytes ?? new byte[0]; }
        public int Length { get { return buffer.Length; } }
        public byte ReadByte() { return buffer[Position++]; }
    }

    public partial class NetworkConnectionToClient
    {
        public int connectionId;
        public NetworkConnectionToClient() { }
        public NetworkConnectionToClient(int id) { connectionId = id; }
    }

    public delegate void RemoteCallDelegate(NetworkBehaviour obj, NetworkReader reader, NetworkConnectionToClient senderConnection);
}

namespace KorEngine.Tweening
{
    public delegate void TweenCallback();
}

namespace KorEngine.Events
{
    // The engine's event callbacks (what UI events and scene notifications call).
    public delegate void KorAction();
    public delegate void KorAction<T0>(T0 arg0);
    public delegate void KorAction<T0, T1>(T0 arg0, T1 arg1);
}

namespace KorEngine.U2D
{
    public class SpriteAtlas
    {
        public string tag;
        public SpriteAtlas() { }
        public SpriteAtlas(string tag) { this.tag = tag; }
    }
}

namespace KorEngine.SceneManagement
{
    // A loaded scene, by value (the engine's scene handle; 0 is no scene).
    [StructLayout(LayoutKind.Sequential)]
    public struct Scene
    {
        internal int m_Handle;

        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_BuildIndex(int handle);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string INTERNAL_Name(int handle);

        public int handle { get { return m_Handle; } }
        public bool IsValid() { return m_Handle != 0; }
        public int buildIndex { get { return INTERNAL_BuildIndex(m_Handle); } }
        public string name { get { return INTERNAL_Name(m_Handle); } }
    }

    public static class SceneManager
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_LoadScene(int buildIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_GetActiveScene();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_AddActiveSceneChanged(KorEngine.Events.KorAction<Scene, Scene> listener);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_RemoveActiveSceneChanged(KorEngine.Events.KorAction<Scene, Scene> listener);

        public static bool LoadScene(int buildIndex) { return INTERNAL_LoadScene(buildIndex); }
        public static Scene GetActiveScene() { Scene s; s.m_Handle = INTERNAL_GetActiveScene(); return s; }

        // (previous, new) whenever the active scene changes; listeners of a game are dropped with its domain.
        public static event KorEngine.Events.KorAction<Scene, Scene> activeSceneChanged
        {
            add { INTERNAL_AddActiveSceneChanged(value); }
            remove { INTERNAL_RemoveActiveSceneChanged(value); }
        }
    }
}
