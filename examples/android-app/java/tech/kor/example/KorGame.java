package tech.kor.example;

/** The app's handle on its native library (libkorgame.so): runs and ends the engine's frame loop. */
public final class KorGame {
    private KorGame() {}

    /** Starts the engine on a native thread of its own; the SDK component waits on the object "KorMGSDK". */
    public static native void start();

    /** Ends the frame loop and waits for the engine's thread to end. */
    public static native void stop();
}
