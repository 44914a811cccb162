#pragma once

namespace qv::app {

// The program's entry function: runs the terminal and returns the process exit code.
int main(int argc, char** argv);

}  // namespace qv::app
