// Preloaded into a save benchmark's writer: fsync and fdatasync return at
// once, so that one run times the same writer with and without its syncs
// (what making a save survive a power cut costs on that disk).
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
