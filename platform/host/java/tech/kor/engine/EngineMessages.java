package tech.kor.engine;

/**
 * Delivery of the host's texts to the engine's scene objects.
 *
 * <p>The native side is bound by the runtime when its library is loaded (or when the program that created the
 * Java VM attaches the runtime to it). Any thread may call {@link #sendMessage}: the text is queued for the
 * engine's main thread, which delivers it at the start of its next frame, in the order of the calls, to every
 * component of the named scene object that registered the method. An unknown object or method is logged by
 * the engine as a warning and the text is dropped.
 */
public final class EngineMessages {
    private EngineMessages() {}

    /**
     * Queues {@code text} for the method {@code methodName} of the scene object {@code objectName}, for
     * example ("KorMGSDK", "OnGameCustomCommandCallback", json).
     */
    public static native void sendMessage(String objectName, String methodName, String text);
}
