#pragma once
// What a decoding session decodes with: the renderer its rows go to and the options it reads as
// it goes. Nothing on the way from a PES packet to the screen reaches for a process-wide object;
// each session is handed this instead, so that the offline tool, the fuzzers and the tests build
// their own beside the daemon's.

class Renderer;
struct Settings;

struct DecodingContext {
    // Outlives the session: the daemon ends its session before it ends its renderer.
    Renderer& screen;
    // Read field by field while the session runs, never copied: the daemon passes its own record,
    // which a configuration re-read changes under a running session and which must apply at once.
    const Settings& options;
};
