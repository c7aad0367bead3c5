// Entry point. The client takes no command line and reads no file of its own.
#include "client.h"

int main() { return vd::runClient(); }
