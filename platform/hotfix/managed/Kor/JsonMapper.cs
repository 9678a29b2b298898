using System;
using System.Runtime.CompilerServices;

namespace Kor.KorCPP
{
    // JSON object mapper for hot-fix classes (natively implemented; the launcher registers it with each game
    // domain). ToJson writes the public instance fields in declaration order (base class first): numbers,
    // booleans, texts, nested objects, arrays and structs; null as null. ToObject fills a new instance (made with
    // its parameterless constructor) from a JSON object; members without a field are ignored, and a value that
    // does not fit its field throws.
    public static class JsonMapper
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string INTERNAL_ToJson(object value);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern object INTERNAL_ToObject(string json, Type type);

        public static string ToJson(object value) { return INTERNAL_ToJson(value); }
        public static object ToObject(string json, Type type)
        {
            if (type == null) throw new ArgumentNullException("type");
            return INTERNAL_ToObject(json, type);
        }
        public static T ToObject<T>(string json) { return (T)ToObject(json, typeof(T)); }
    }
}
