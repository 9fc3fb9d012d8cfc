#pragma once
// Raising a thread that must keep its rhythm while every core is busy.
namespace ksrn {

// Raises the calling thread as far as the process may: the real-time round-robin class at a low priority
// when the process has the right (root, CAP_SYS_NICE or an RLIMIT_RTPRIO allowance), else a lower nice
// value when RLIMIT_NICE grants one; otherwise it stays as it is (what it got shows in the thread's
// scheduling class and nice value, as `ps -L -o comm,cls,rtprio,ni` lists them).
void raise_thread_priority();

}  // namespace ksrn
