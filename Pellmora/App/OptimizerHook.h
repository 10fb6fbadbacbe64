#pragma once

namespace pellmora {

// Where the shell meets the optimizer. The optimizer is not part of this build yet: both calls
// do nothing until it lands.
// TODO(optimizer): call Optimizer::shared().start() and Optimizer::shared().releaseAll().
class OptimizerHook {
public:
    OptimizerHook() = delete;
    // Starts the optimizer, which first resumes what an earlier run left held.
    static void start();
    // Resumes every frozen application and restores every slowed one.
    static void releaseAll();
};

} // namespace pellmora
