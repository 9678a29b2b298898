using System;
using System.Reflection;
using KorEngine;

namespace Game
{
    // Calls the SDK's private internal calls with any integer as their enum code, the one way managed code can
    // pass a code the enums do not name. Returns "ok" or the exception's type and message.
    public static class SharedCodes
    {
        static string Call(Type type, string name, int code, object[] rest)
        {
            MethodInfo m = type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Static);
            ParameterInfo[] ps = m.GetParameters();
            int at = ps[0].ParameterType.IsEnum ? 0 : 1;
            object[] args = new object[ps.Length];
            for (int i = 0, j = 0; i < ps.Length; ++i)
                args[i] = i == at ? Enum.ToObject(ps[i].ParameterType, code) : rest[j++];
            try
            {
                m.Invoke(null, args);
                return "ok";
            }
            catch (TargetInvocationException e)
            {
                return e.InnerException.GetType().FullName + ": " + e.InnerException.Message;
            }
        }

        public static string WriteLog(int code) { return Call(typeof(Debug), "INTERNAL_Write", code, new object[] { "shared code probe" }); }
        public static string GetVector(int code) { return Call(typeof(Transform), "INTERNAL_GetVector", code, new object[] { 0L, null }); }
    }
}
