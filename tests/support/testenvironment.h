#pragma once

// What every test program sets before it creates its application object: the offscreen
// platform and the project's source and build folders (compiled in), each unless the
// environment already gives it, so that a test program finds the project's files
// (assets, lbsim, Lb_Clnt) whether CTest or a person starts it.

namespace lbtest {

void prepareTestEnvironment();

}  // namespace lbtest
