#pragma once
// The terminal front end: shows the emulated PC on the terminal the program was
// started in and turns the terminal's key sequences into PC keys.
#include <cstdint>
#include <string>

#include "frontends/terminal/render.h"

namespace terminal {

struct Options {
  int in_fd = 0;
  int out_fd = 1;
  const char* term = nullptr;        // TERM
  const char* colorterm = nullptr;   // COLORTERM
  Glyphs glyphs = Glyphs::kUtf8;     // from the locale's code set
  const Profile* profile = nullptr;  // the kind of terminal; null: the one TERM names
  // Where Close writes the colour mode, the byte counts and the scan codes of the keys
  // that have no character (QUARVEL_TERMINAL_STATS), for the real-terminal matrix;
  // nowhere when null.
  const char* stats_path = nullptr;
  // How long to wait at start for the terminal to answer its device-attributes query.
  uint64_t answer_timeout_us = 500000;
};

// Options from the environment, on standard input and output.
Options OptionsFromEnvironment();

// Puts the terminal in raw mode, finds out how it shows colours, clears it and
// installs the front end. False, with the reason in error, when input or output
// is not a terminal.
bool Open(const Options& options, std::string& error);

// Everything the front end changed on the terminal, undone: the final screen stays
// visible with the terminal's cursor where the program left its own. End runs it
// on every way out; it is here on its own for hosts that keep running.
void Close();

struct Stats {
  ColourMode mode;
  uint64_t bytes_written;
  uint64_t frames;          // presents that sent something
  uint64_t frames_dropped;  // palette loads never sent because the terminal was behind
};
Stats CurrentStats();

}  // namespace terminal
