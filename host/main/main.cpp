// Dovrelaine Wallet: the desktop host.
#include "main/startup.h"

int main(int argc, char** argv) { host::run_app(argc, argv); }
