import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.BooleanSupplier;
import tech.kor.example.KorGame;
import tech.kor.tov.engine.hub.real.unity.running.UnityGameCustomCommandHandler;

/**
 * The library-load route of an Android app, on a desktop JVM: loads the app's library (the installed runtime
 * linked into libkorgame.so, with the runtime's JNI_OnLoad) with System.load, starts its engine, and runs the Lua
 * sample's whole exchange with the Java test host: the ready command, the load event, the game's commands
 * answered from the host's own thread (newest first), the answers reported back by the game, the destroy event.
 *
 * <p>java -Xcheck:jni -cp CLASSES LibraryLoadHost LIBRARY GAME_DIR: prints "library-load: ok ..." and exits 0,
 * or names what failed and exits 1.
 */
public final class LibraryLoadHost {
    private static final long MG_ID = 1001;
    private static final int TYPE_LUA = 1;
    private static final long TIMEOUT_NANOS = 60_000_000_000L;
    /** Operations the sample calls while it loads, each answered and reported back through mgLog. */
    private static final String[] OPERATIONS = {
        "notifyGameLoadStarted", "login", "getNetStatus", "getGameViewInfo", "getGameCfg", "getSDKInfo", "getState",
        "setDebug", "vibrate", "notifyGameLoadCompleted", "notifyGameStarted", "asr", "notifyPlayerStateChange",
        "expireCode",
    };

    private LibraryLoadHost() {}

    public static void main(String[] args) throws InterruptedException {
        if (args.length != 2) {
            fail("usage: LibraryLoadHost LIBRARY GAME_DIR");
        }
        System.load(args[0]);
        String game = args[1];
        KorGame.start();

        await("the ready command", () -> !statesOfCommands("m2as-kor-mg-sdk-game-object-ready").isEmpty());
        UnityGameCustomCommandHandler.raiseLoadGame(1, MG_ID, TYPE_LUA, game);
        await("the answer to the load event and every command answered",
                () -> eventAnswer(1) != null && quiet() && reportsOf(OPERATIONS[OPERATIONS.length - 1]) > 0);
        check("the load answered with success", eventAnswer(1)[3].contains("\"retCode\":0"));
        for (String op : OPERATIONS) {
            check("one report of " + op, reportsOf(op) == 1);
            check(op + " answered with success", okReportsOf(op) == 1);
        }

        UnityGameCustomCommandHandler.raiseDestroyGame(30, MG_ID, TYPE_LUA, game);
        await("the answer to the destroy event",
                () -> eventAnswer(30) != null && !statesOfCommands("m2as-game-destroy-completed").isEmpty()
                        && quiet());
        KorGame.stop();

        // Every command got exactly one answer, with its own context id.
        Set<String> commanded = new HashSet<>();
        for (String[] call : commands()) {
            check("one command per context id " + call[1], commanded.add(call[1]));
        }
        Map<String, Integer> answered = new HashMap<>();
        for (String[] answer : UnityGameCustomCommandHandler.answers()) {
            answered.merge(answer[0], 1, Integer::sum);
        }
        check("every command answered once " + answered + " " + commanded,
                answered.keySet().equals(commanded) && !answered.containsValue(2));
        System.out.println("library-load: ok, " + commanded.size() + " commands answered from the host's thread, "
                + "load and destroy answered");
        System.exit(0);
    }

    private static List<String[]> commands() {
        List<String[]> out = new ArrayList<>();
        for (String[] call : UnityGameCustomCommandHandler.calls()) {
            if (call[0].equals("onGameCustomCommand")) {
                out.add(call);
            }
        }
        return out;
    }

    private static List<String[]> statesOfCommands(String state) {
        List<String[]> out = new ArrayList<>();
        for (String[] call : commands()) {
            if (state.equals(call[4])) {
                out.add(call);
            }
        }
        return out;
    }

    private static String[] eventAnswer(long ctxId) {
        for (String[] call : UnityGameCustomCommandHandler.calls()) {
            if (call[0].equals("onAppCustomCommandEventCallback") && call[1].equals(Long.toString(ctxId))) {
                return call;
            }
        }
        return null;
    }

    /** The game's mgLog reports of an operation's answer ({"op":..., "ok":..., "answer":...}). */
    private static int reportsOf(String op) {
        int n = 0;
        for (String[] call : statesOfCommands("m2as-mg-log")) {
            n += call[5].contains("\"op\":\"" + op + "\"") ? 1 : 0;
        }
        return n;
    }

    private static int okReportsOf(String op) {
        int n = 0;
        for (String[] call : statesOfCommands("m2as-mg-log")) {
            n += call[5].contains("\"op\":\"" + op + "\"") && call[5].contains("\"ok\":true") ? 1 : 0;
        }
        return n;
    }

    /** Every command recorded so far has its answer sent. */
    private static boolean quiet() {
        return UnityGameCustomCommandHandler.idle()
                && UnityGameCustomCommandHandler.answers().length == commands().size();
    }

    private static void await(String what, BooleanSupplier condition) throws InterruptedException {
        long deadline = System.nanoTime() + TIMEOUT_NANOS;
        while (!condition.getAsBoolean()) {
            if (System.nanoTime() > deadline) {
                fail("timed out waiting for " + what + "; calls so far: " + describeCalls());
            }
            Thread.sleep(5);
        }
    }

    private static String describeCalls() {
        StringBuilder sb = new StringBuilder();
        for (String[] call : UnityGameCustomCommandHandler.calls()) {
            sb.append("\n  ").append(String.join(" | ", call));
        }
        return sb.toString();
    }

    private static void check(String what, boolean ok) {
        if (!ok) {
            fail("failed: " + what);
        }
    }

    private static void fail(String message) {
        System.out.println("library-load: " + message);
        System.out.flush();
        Runtime.getRuntime().halt(1);
    }
}
