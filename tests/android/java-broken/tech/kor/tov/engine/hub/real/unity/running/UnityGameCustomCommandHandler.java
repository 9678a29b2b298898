package tech.kor.tov.engine.hub.real.unity.running;

/**
 * A host handler that does not keep the contract: "onGameCustomCommand" lacks its last parameter and
 * "onAppCustomCommandEventCallback" does not exist.
 */
public class UnityGameCustomCommandHandler {
    public static int calls;

    public UnityGameCustomCommandHandler() {}

    public void onGameCustomCommand(long ctxId, String cmd, String param, String state) {
        calls++;
    }
}
