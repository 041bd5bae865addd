#include "tarvex_cli/dispatch.h"

int main(int argc, char **argv) { return tarvex::main_with_exit_code(argc, argv); }
