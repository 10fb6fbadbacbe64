// The optimizer tests' child processes, shared rather than copied.
#include "../Optimizer/Children.cpp"
