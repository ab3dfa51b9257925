// The printer: a print command (lp by default) started from an argument
// vector, never through a shell, that gets the listing on its standard
// input. One print job at a time, in a process group of its own that ends
// with the program.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// prwrite's answer when a key came while the command was not reading.
constexpr int prkey = -1;

// Starts argv[0] (looked up in PATH) with argv as its arguments, as the
// leader of a new process group: the terminal's signals (a hang-up, ^C)
// reach the program, which ends the job its own way (prabort). Its
// standard input is a pipe from us, its standard output goes to /dev/null
// (lp says "request id is ..." there), its standard error is kept for
// prreason(). With `utf8` every byte given to prwrite but CR and LF is
// taken as code page 437 and sent as UTF-8; without it the bytes go as they
// are.
// Returns 0, or 53 (not found), 70 (not permitted), 57 (other) with
// prreason() telling why.
int prstart(const std::vector<std::string>& argv, bool utf8);

// Hands bytes to the command. While the pipe is full it waits, presenting
// the screen, until the command reads, a key is waiting (prkey: the bytes
// not yet written stay queued, call again with no bytes to go on), or the
// command has read nothing for `stallms` (24). 57 when the command closed
// its input or ended before taking everything. 0 when every byte is in the
// pipe.
int prwrite(std::string_view bytes, int stallms);

// Ends the input and waits at most waitms for the command to end; one
// still running then is killed. 0 when every byte was taken and the command
// ended with status 0; otherwise the first failure's error number (the
// command's own message, when it wrote one, in prreason()).
int prend(int waitms);

// The program is ending with a job not yet ended by prend(): its process
// group gets SIGTERM (SIGKILL after a second) while the listing's pipe is
// still open, so the command never sees the end of an input that was cut
// and prints nothing of it; the command is reaped. True when there was such
// a job.
bool prabort();

// Why the job failed, in words ("lp: The printer or class does not exist.",
// "exit status 1", "closed its input early").
const std::string& prreason();

}  // namespace plat
