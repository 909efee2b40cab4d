/*
 * Hands control to kestrow::run and returns 0 after it.
 */
#include "src/lib/run.h"

int main() {
  kestrow::run();
}
