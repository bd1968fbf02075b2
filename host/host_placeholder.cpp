// The stand-in fitter's library; its environment class grows here.
namespace ruve_host {
int host_library_marker() { return 0; }
}  // namespace ruve_host
