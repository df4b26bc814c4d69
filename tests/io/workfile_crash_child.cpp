// Helper of the crash test: rotates the work file in its folder for ever,
// through every kind of rewrite. Each round takes the first assignment
// (p, 60, 64), raises it to 62, clears it, and brings it back at the end
// through "worktodo.add". It writes one byte to standard output per round.
#include <unistd.h>

#include <cstdio>

#include "io/workfile.h"

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) return 2;
  for (;;) {
    if (write(1, ".", 1) != 1) return 2;
    uint32_t p = 0;
    int32_t bit_min = 0;
    int32_t bit_max = 0;
    if (get_next_assignment("worktodo.txt", &p, &bit_min, &bit_max, 0) != WORK_OK) return 3;
    if (clear_assignment("worktodo.txt", p, 60, 64, 62) != WORK_OK) return 4;
    if (clear_assignment("worktodo.txt", p, 62, 64, 0) != WORK_OK) return 5;
    FILE* add = std::fopen("worktodo.add", "w");
    if (add == nullptr) return 6;
    std::fprintf(add, "// for %u\nFactor=%u,60,64\n", p, p);
    std::fclose(add);
    int32_t sightings = 0;
    for (int check = 0; check < 2; check++) {
      if (process_add_file("worktodo.txt", "worktodo.add", &sightings, 0) != WORK_OK) return 7;
    }
  }
}
