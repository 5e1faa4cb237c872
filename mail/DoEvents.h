#pragma once
// Lets the user-interface thread handle its pending window messages in the
// middle of a long operation, so that a click on Cancel reaches the
// operation. A quit request is left for the thread's own message loop.
namespace qm {

void DoEvents();

}  // namespace qm
