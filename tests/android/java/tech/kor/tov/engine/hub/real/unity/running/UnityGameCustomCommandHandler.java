package tech.kor.tov.engine.hub.real.unity.running;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.LinkedBlockingDeque;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import tech.kor.engine.EngineMessages;

/**
 * The host application's handler, as a test host: it records every call of the runtime, answers every game
 * command later, on a thread of its own, through the engine's native delivery with the mock host's canned
 * answer for the command's state, and raises the host's events (load, destroy, any other) on the same thread.
 *
 * <p>The static fields and methods are the tests' controls. The host's thread takes the newest piece of work
 * first, so answers that pile up go out in reverse order: the runtime has to match them by context id.
 */
public class UnityGameCustomCommandHandler {
    public static final String SDK_OBJECT = "KorMGSDK";
    public static final String ENTRY_EVENT = "OnAppCustomCommandEvent";
    public static final String ENTRY_CALLBACK = "OnGameCustomCommandCallback";

    static final String SUCCESS = "{\"retCode\":0, \"retMsg\":\"success\"}";
    static final String NET_STATUS = "{\"retCode\":0, \"retMsg\":\"success\", \"net_type\":1}";
    static final String APP_ID = "6752425757128078355";
    static final String TRACE_ID = "1032dcb83d3c4548b56cc12a63fabd7b";

    /** Faults to play. */
    public static volatile boolean failInConstructor;
    public static volatile boolean failInGameCommand;
    public static volatile boolean failInEventCallback;
    /** False: commands are recorded but never answered. */
    public static volatile boolean answerCommands = true;
    /** True: commands are answered at once, from inside the call, still through the native delivery. */
    public static volatile boolean answerOnCallingThread;
    /** False: calls and answers are only counted (long loops). */
    public static volatile boolean recordCalls = true;
    /** True: each command's data is sent straight back, unchanged, to ("Echo", "OnEcho"), and not answered. */
    public static volatile boolean echoData;

    private static final AtomicInteger instances = new AtomicInteger();
    private static final AtomicLong callCount = new AtomicLong();
    private static final List<String[]> calls = new ArrayList<>();
    private static final List<String[]> answers = new ArrayList<>();
    private static final LinkedBlockingDeque<Runnable> work = new LinkedBlockingDeque<>();
    private static final AtomicInteger outstanding = new AtomicInteger();
    private static volatile long mgId;
    private static volatile Thread lastCaller;

    static {
        Thread worker = new Thread(UnityGameCustomCommandHandler::serve, "host-answers");
        worker.setDaemon(true);
        worker.start();
    }

    public UnityGameCustomCommandHandler() {
        if (failInConstructor) {
            throw new IllegalStateException("host handler refused to start");
        }
        instances.incrementAndGet();
    }

    public void onGameCustomCommand(long ctxId, String cmd, String param, String state, String dataJson) {
        callCount.incrementAndGet();
        lastCaller = Thread.currentThread();
        record("onGameCustomCommand", Long.toString(ctxId), cmd, param, state, dataJson);
        if (failInGameCommand) {
            throw new IllegalArgumentException("host rejects " + state);
        }
        if (echoData) {
            later(() -> EngineMessages.sendMessage("Echo", "OnEcho", dataJson));
            return;
        }
        if (!answerCommands) {
            return;
        }
        String answer = cannedAnswer(cmd, state);
        String json = "{\"ctx_id\":" + ctxId + ",\"is_success\":true,\"state\":" + quote(state)
                + ",\"data_json\":" + quote(answer) + "}";
        if (answerOnCallingThread) {
            EngineMessages.sendMessage(SDK_OBJECT, ENTRY_CALLBACK, json);
            return;
        }
        later(() -> {
            if (recordCalls) {
                synchronized (answers) {
                    answers.add(new String[] {Long.toString(ctxId), state, answer});
                }
            }
            EngineMessages.sendMessage(SDK_OBJECT, ENTRY_CALLBACK, json);
        });
    }

    public void onAppCustomCommandEventCallback(long ctxId, String state, String dataJson) {
        callCount.incrementAndGet();
        record("onAppCustomCommandEventCallback", Long.toString(ctxId), state, dataJson);
        if (failInEventCallback) {
            throw new UnsupportedOperationException("host cannot take the answer to " + state);
        }
    }

    /** Raises an app-to-game event on the host's thread. */
    public static void raiseEvent(long ctxId, String state, String dataJson) {
        String json = "{\"ctx_id\":" + ctxId + ",\"state\":" + quote(state) + ",\"data_json\":" + quote(dataJson)
                + "}";
        later(() -> EngineMessages.sendMessage(SDK_OBJECT, ENTRY_EVENT, json));
    }

    public static void raiseLoadGame(long ctxId, long gameId, int frameworkType, String gamePath) {
        mgId = gameId;
        raiseEvent(ctxId, "a2ms-notify-load-game", gamePayload(gameId, frameworkType, gamePath));
    }

    public static void raiseDestroyGame(long ctxId, long gameId, int frameworkType, String gamePath) {
        raiseEvent(ctxId, "a2ms-notify-destroy-game", gamePayload(gameId, frameworkType, gamePath));
    }

    /** Sends count texts "prefix0", "prefix1", ... to (objectName, methodName) from a new thread; returns it. */
    public static Thread deliverMany(String objectName, String methodName, String prefix, int count) {
        Thread t = new Thread(() -> {
            for (int i = 0; i < count; i++) {
                EngineMessages.sendMessage(objectName, methodName, prefix + i);
            }
        }, "host-burst");
        t.setDaemon(true);
        t.start();
        return t;
    }

    /** True once every piece of work queued so far has been done. */
    public static boolean idle() {
        return outstanding.get() == 0;
    }

    /** Back to the defaults, with nothing recorded; waits (at most 10 s) for the work still queued. */
    public static void reset() throws InterruptedException {
        long deadline = System.nanoTime() + 10_000_000_000L;
        while (!idle() && System.nanoTime() < deadline) {
            Thread.sleep(1);
        }
        failInConstructor = false;
        failInGameCommand = false;
        failInEventCallback = false;
        answerCommands = true;
        recordCalls = true;
        echoData = false;
        answerOnCallingThread = false;
        callCount.set(0);
        synchronized (calls) {
            calls.clear();
        }
        synchronized (answers) {
            answers.clear();
        }
    }

    /** The name and id of the thread of the last game command, as "name#id". */
    public static String lastCallerThread() {
        Thread t = lastCaller;
        return t == null ? null : t.getName() + "#" + t.getId();
    }

    /** Live threads of this name. */
    public static int liveThreadsNamed(String name) {
        int n = 0;
        for (Thread t : Thread.getAllStackTraces().keySet()) {
            if (t.isAlive() && t.getName().equals(name)) {
                n++;
            }
        }
        return n;
    }

    public static int instances() {
        return instances.get();
    }

    public static long callCount() {
        return callCount.get();
    }

    /** The recorded calls: the method's name, then its arguments as texts (ctxId in decimal). */
    public static String[][] calls() {
        synchronized (calls) {
            return calls.toArray(new String[0][]);
        }
    }

    /** The answers sent: {ctxId, state, dataJson}, in the order they went out. */
    public static String[][] answers() {
        synchronized (answers) {
            return answers.toArray(new String[0][]);
        }
    }

    /** The mock host's answer to a command of this state. */
    public static String cannedAnswer(String cmd, String state) {
        if (!"game".equals(cmd) || state == null) {
            return SUCCESS;
        }
        switch (state) {
            case "m2as-get-net-status":
                return NET_STATUS;
            case "m2as-get-game-view-info":
                return "{\"ret_code\":0,\"ret_msg\":\"success\",\"view_size\":{\"width\":1080,\"height\":1296},"
                        + "\"view_game_rect\":{\"left\":20,\"top\":40,\"right\":20,\"bottom\":30}}";
            case "m2as-get-game-cfg":
                return gameCfg();
            case "m2as-get-sdk-info":
                return "{\"ret_code\":0,\"ret_msg\":\"success\",\"env_type\":2,\"language\":\"zh-CN\","
                        + "\"wordLanguage\":\"zh-CN\",\"asr_text_language_list\":\"[\\\"zh-CN\\\"]\","
                        + "\"asr_number_language_list\":\"[\\\"zh-CN\\\"]\",\"sdk_version\":\"0.0.0.1\","
                        + "\"app_id\":\"" + APP_ID + "\",\"platform\":2,\"bundle_id\":\"tech.kor.tov\","
                        + "\"kor_sdk_trace_id\":\"" + TRACE_ID + "\",\"mg_id\":" + mgId + ",\"mg_id_str\":\"" + mgId
                        + "\",\"mg_api_cfg\":\"{\\\"game_login_url\\\":\\\"\\\",\\\"app_server_info_url\\\":\\\"\\\","
                        + "\\\"game_login_discover_url\\\":\\\"\\\"}\",\"app_server_info_url\":\"\","
                        + "\"game_login_url\":\"\"}";
            case "m2as-get-state":
            case "m2as-expire-code":
                return "{}";
            case "m2as-login":
                return "{\"ret_code\":0,\"ret_msg\":\"success\",\"user_id\":\"3332221110\",\"room_id\":\"9009\","
                        + "\"mg_id\":" + mgId + ",\"mg_id_str\":\"" + mgId + "\",\"code\":\"\",\"app_id\":\"" + APP_ID
                        + "\",\"platform\":2,\"bundle_id\":\"tech.kor.tov\",\"kor_sdk_trace_id\":\"" + TRACE_ID
                        + "\"}";
            default:
                return SUCCESS;
        }
    }

    private static String gameCfg() {
        String hide = "{\"hide\":false}";
        String both = "{\"custom\":false,\"hide\":false}";
        String bothHidden = "{\"custom\":false,\"hide\":true}";
        String[][] ui = {
            {"gameSettle", hide}, {"ping", hide}, {"version", hide}, {"level", hide},
            {"lobby_setting_btn", hide}, {"lobby_help_btn", hide}, {"lobby_players", both},
            {"lobby_player_captain_icon", hide}, {"lobby_player_kickout_icon", hide}, {"lobby_rule", hide},
            {"lobby_game_setting", hide}, {"join_btn", both}, {"cancel_join_btn", both}, {"ready_btn", both},
            {"cancel_ready_btn", both}, {"start_btn", both}, {"share_btn", bothHidden},
            {"game_setting_btn", hide}, {"game_help_btn", hide}, {"game_settle_close_btn", bothHidden},
            {"game_settle_again_btn", bothHidden}, {"game_bg", hide}, {"block_change_seat", "{\"custom\":false}"},
            {"game_setting_select_pnl", hide}, {"game_managed_image", hide}, {"game_table_image", hide},
            {"game_countdown_time", hide}, {"game_selected_tips", hide},
        };
        StringBuilder sb = new StringBuilder(
                "{\"gameMode\":1,\"gameCPU\":0,\"gameSoundControl\":0,\"gameSoundVolume\":100,\"ui\":{");
        for (int i = 0; i < ui.length; i++) {
            sb.append(i == 0 ? "" : ",").append(quote(ui[i][0])).append(':').append(ui[i][1]);
        }
        return sb.append("}}").toString();
    }

    private static String gamePayload(long gameId, int frameworkType, String gamePath) {
        return "{\"mgId\":" + gameId + ",\"unityFrameworkType\":" + frameworkType + ",\"gamePath\":" + quote(gamePath)
                + "}";
    }

    private static void record(String... call) {
        if (!recordCalls) {
            return;
        }
        synchronized (calls) {
            calls.add(call);
        }
    }

    /** A JSON string literal of text (null: the literal null). */
    static String quote(String text) {
        if (text == null) {
            return "null";
        }
        StringBuilder sb = new StringBuilder("\"");
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            switch (c) {
                case '"':
                    sb.append("\\\"");
                    break;
                case '\\':
                    sb.append("\\\\");
                    break;
                case '\n':
                    sb.append("\\n");
                    break;
                case '\r':
                    sb.append("\\r");
                    break;
                case '\t':
                    sb.append("\\t");
                    break;
                default:
                    if (c < 0x20) {
                        sb.append(String.format("\\u%04x", (int) c));
                    } else {
                        sb.append(c);
                    }
            }
        }
        return sb.append('"').toString();
    }

    private static void later(Runnable task) {
        outstanding.incrementAndGet();
        work.addLast(task);
    }

    private static void serve() {
        while (true) {
            Runnable next;
            try {
                next = work.takeLast();
            } catch (InterruptedException e) {
                return;
            }
            try {
                next.run();
            } catch (RuntimeException e) {
                e.printStackTrace();
            } finally {
                outstanding.decrementAndGet();
            }
        }
    }
}
