// The program's entry: command line, start-up checks and clean-up.
#pragma once

int velkor_main(int argc, char** argv);
