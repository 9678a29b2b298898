namespace Kor.KorCPP
{
    // Version of the SDK's hot-fix assembly.
    public static class Version
    {
        public const string kVersion = "0.0.0.0";
        public const string kVersionAlias = "v-0.0.0.0";
        public const string kVersionFileName = "v0.0.0.0";
    }
}
