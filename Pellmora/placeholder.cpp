// Keeps a library valid while its folder is still empty.
namespace pellmora::detail { [[maybe_unused]] static const int placeholder = 0; }
