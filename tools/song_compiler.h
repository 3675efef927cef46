#pragma once
// Songs written as text, compiled into HSC-Tracker modules (the bytes the music
// player reads). The notation, one directive per line, '#' starts a comment:
//
//   title "Open Door"
//   patterns 3          the module must end up with exactly this many patterns
//   orders 5            ... and this many order entries before the end marker
//   ticks 3             player ticks per row (speed F2), written on row 0 of the
//                       first position; "ticks 3 2" alternates 3 and 2 on every
//                       row of every pattern (a swing groove); "ticks default"
//                       writes no speed and leaves the player's own (2)
//   patch bass 0  21 01 00 18 F3 F5 48 55 06 00 00 00
//                       instrument slot 0 named "bass", its 12 bytes in the
//                       module's order (carrier first in each pair)
//   track name ...      one row per token, on this line and the next ones, up to
//                       64 rows:
//     C-4  C#4  Db4     a note, as it SOUNDS (C-4 is middle C); the compiler
//                       stores it as note byte = MIDI number - 12
//     .                 nothing (the previous note goes on)
//     ===               key-off
//     @name             instrument change to patch "name" (cuts the note)
//     C-4/E-4/G-4       a chord: voice k goes to the channel that asks for .k
//     X:C3              any of the above with an effect: two hex digits, or a
//     :F2               name: vol (Cx), car (Ax), mod (Bx), fb (6x), up (1x),
//                       down (2x), speed (Fx), break (01); e.g. G-4:vol3
//     [ ... ]*4         the tokens inside, four times
//     {other+5}         the rows of another track, transposed up 5 semitones
//   pattern name [like other] [rows 48]
//     0 bassA           channel 0 plays track bassA from row 0
//     1 pads.0+2        voice 0 of track pads, up 2 semitones
//     4 lead & fill     layered: fill's notes and effects replace lead's
//     2 lead>3          track lead three rows later (an echo); what falls past
//                       the pattern's end is dropped
//     7 -               nothing (useful after "like")
//                       "rows N" ends the pattern after N rows (a break on
//                       row N-1); "like" starts from another pattern's channels
//   order intro verse verse chorus ...
//
// Every module is checked as the player will read it (song_checker.h), so a
// song that would crash the player or play other than it reads is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace song_compiler {

// Compiles song text; name is used in messages. On failure returns false and
// sets error to "name:line: what". Tracks that no pattern plays are not faults
// but are reported in warnings, one "name:line: what" each.
bool CompileSong(const std::string& text, const std::string& name, std::vector<uint8_t>& module, std::string& error,
                 std::vector<std::string>* warnings = nullptr);

}  // namespace song_compiler
