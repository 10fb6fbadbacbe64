// Keeps the library valid while the module is being filled in.
namespace orvanta::detail { [[maybe_unused]] static const int placeholder = 0; }
