// Stands in for a uiautomationcore.dll that someone put beside the program:
// the renderer must never load it. Its one export tells it apart.
extern "C" __declspec(dllexport) int velorin_planted_library() { return 1; }
