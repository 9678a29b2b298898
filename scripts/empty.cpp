// Placeholder translation unit for a library folder without sources yet. It holds one function: GCC writes
// the debug information of a unit without any code with the build directory's absolute path, whatever
// -ffile-prefix-map says, and that path would reach the installed archive.
namespace {
[[gnu::used]] void Placeholder() {}
}  // namespace
