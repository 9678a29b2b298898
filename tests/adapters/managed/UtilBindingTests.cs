using System.Collections.Generic;
using KorEngine;
using KorEngine.EventSystems;

// Hot-fix side of the runtime utilities' binding tests: each entry works on scene objects the native test
// made, and reports what it saw in Journal.
public static class UtilBindingTests
{
    public static string Journal = "";

    private static void Note(string entry) { Journal += entry + ";"; }

    public static string TakeJournal() { string j = Journal; Journal = ""; return j; }

    public static string Walk()
    {
        Transform root = GameObject.Find("Root").transform;
        Transform first = UnityExpand.FindRecurive(root, "Target");
        List<Transform> all = UnityExpand.FindMultiRecurive(root, "Target");
        List<Transform> none = UnityExpand.FindMultiRecurive(root, "None");
        UnityExpand.SetLayerRecurive(root.gameObject, 7);
        Vector3 flat = UnityExpand.YZero(new Vector3(1, 2, 3));
        return first.gameObject.activeSelf + "," + all.Count + "," + none.Count + "," + flat.y;
    }

    public static void WireContacts()
    {
        GameObject box = GameObject.Find("Box");
        var passer = UnityExpand.GetOrAddCmpt<Framework.CollisionPasser>(box);
        passer.OnCollisionEnterCallback = c => Note("enter " + c.gameObject.name + " " + (c.contactCount > 0) + " " + (c.contactNormals[0].y > 0.9f));
        passer.OnCollisionExitCallback = c => Note("exit " + c.collider.isTrigger);
        passer.OnTriggerEnter2DCallback = other => Note("trigger2D " + (other == null));
        if (UnityExpand.GetOrAddCmpt<Framework.CollisionPasser>(box).OnCollisionEnterCallback == null) Note("lost slot");
    }

    public static void WireUI()
    {
        GameObject hold = GameObject.Find("Hold");
        var pressed = UnityExpand.GetOrAddCmpt<Framework.PressedBtn>(hold);
        pressed.OnBtnPressedDown = () => Note("down");
        pressed.OnBtnPressedUp = () => Note("up");
        if (pressed.button == null) Note("no button");
        var helper = UnityExpand.GetOrAddCmpt<Framework.UIPointEventHelper>(hold);
        helper.OnPointerClickCallback = e => Note("click " + e.clickCount + " " + e.pointerEnter.name);
        var adapter = UnityExpand.GetOrAddCmpt<UIAdapter>(GameObject.Find("Canvas"));
        adapter.SetDepth(5);
        adapter.SetRenderMode(2);
        adapter.SetReSolution(new Vector2(100, 200));
    }
}
