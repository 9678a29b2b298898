// The interpreter demo's sample project: RunTest moves the scene object it is given and logs what it did.
using KorEngine;

public class TestMonoBehaviour : KorBehaviour
{
    public static void RunTest(GameObject go)
    {
        Debug.Log("TestMonoBehaviour.RunTest on " + (go == null ? "null" : go.name));
        if (go == null) return;
        go.transform.position = new Vector3(1, 2, 3);
        Debug.Log("TestMonoBehaviour position " + go.transform.position);
    }

    public override void Start() { Debug.Log("TestMonoBehaviour.Start"); }
}
