# Writes the source that tells the runtime the digest of its SDK assembly:
#   cmake -DASSEMBLY=KORCPP.dll -DOUTPUT=SdkAssemblyDigest.cpp -P KorSdkDigest.cmake
file(SHA256 "${ASSEMBLY}" digest)
set(text "// Generated from the SDK assembly by scripts/KorSdkDigest.cmake.\n#include \"platform/hotfix/SdkAssembly.h\"\n\nnamespace hotfix {\n\nstd::string_view SdkAssemblySha256() { return \"${digest}\"; }\n\n}  // namespace hotfix\n")
# Rewritten only when the digest changes, so an unchanged assembly rebuilds nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
