// The C# program `korgame build` runs on a game's freshly compiled assembly (with mono) to check its entry
// shape as the launcher will look for it: `public class main` in no namespace with `static void Main(string
// json, object domain)` and `static void Quit(string json)`. Misshapen entries are errors of the build, with
// the launcher's own words, so they are found before any run.
//
//   mono EntryCheck.exe ASSEMBLY KORCPP.dll SHOWN_NAME     exit 0 fine, 1 misshapen (lines on stderr)
#pragma once

namespace korgame {

inline constexpr const char kEntryCheckSource[] =
    R"cs(// Written by korgame build: checks a game assembly's entry shape.
using System;
using System.Collections.Generic;
using System.Reflection;

public static class EntryCheck {
    public static int Main(string[] args) {
        string file = args[0], korcpp = args[1], shown = args[2];
        AppDomain.CurrentDomain.AssemblyResolve += (s, e) =>
            new AssemblyName(e.Name).Name == "KORCPP" ? Assembly.LoadFrom(korcpp) : null;
        Type[] types;
        try {
            types = Assembly.LoadFrom(file).GetTypes();
        } catch (ReflectionTypeLoadException e) {
            var loaded = new List<Type>();
            foreach (Type t in e.Types) if (t != null) loaded.Add(t);
            types = loaded.ToArray();
        } catch (Exception e) {
            Console.Error.WriteLine("korgame: error: cannot read " + shown + ": " + e.Message);
            return 1;
        }
        var errors = new List<string>();
        Type main = null;
        var elsewhere = new List<string>();
        foreach (Type t in types) {
            if (t.FullName == "main") main = t;
            else if (t.Name == "main") elsewhere.Add(t.FullName.Replace('+', '.'));
        }
        if (main == null) {
            errors.Add("no type main in no namespace in " + shown +
                       (elsewhere.Count == 0 ? ": the game's entry type must be `public class main` outside any namespace"
                                             : "; found " + string.Join(", ", elsewhere.ToArray()) +
                                                   ": move the entry type out of its namespace or class") +
                       "; Main and Quit are not called");
        } else {
            Check(main, "Main", 2, "static void Main(string json, object domain)", shown, errors);
            Check(main, "Quit", 1, "static void Quit(string json)", shown, errors);
        }
        foreach (string e in errors) Console.Error.WriteLine("korgame: error: " + e);
        return errors.Count == 0 ? 0 : 1;
    }

    static void Check(Type t, string name, int count, string shape, string shown, List<string> errors) {
        var found = new List<string>();
        foreach (MethodInfo m in t.GetMethods(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static |
                                              BindingFlags.Instance | BindingFlags.DeclaredOnly)) {
            if (m.Name != name) continue;
            int n = m.GetParameters().Length;
            if (m.IsStatic && n == count) return;
            found.Add((m.IsStatic ? "static " : "non-static ") + name + " with " + n + (n == 1 ? " parameter" : " parameters"));
        }
        errors.Add("main." + name + " not found in " + shown + ": looked for " + shape +
                   (found.Count == 0 ? "" : "; found " + string.Join(", ", found.ToArray())) + "; it is not called");
    }
}
)cs";

}  // namespace korgame
