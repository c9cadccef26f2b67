/*
 * Runs a command and prints the CPU seconds (user + sys) and the peak RSS
 * in KiB of it alone: a small parent, so that the fork's copy of it does not
 * stand in for the command's own peak.
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int
main(int argc, char **argv)
{
	struct rusage ru;
	pid_t pid;
	int status;

	if (argc < 2)
		return 2;
	if ((pid = fork()) == 0) {
		execv(argv[1], argv + 1);
		_exit(127);
	}
	if (wait4(pid, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return 1;
	fprintf(stderr, "%.6f %ld\n",
	    ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
	    (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6, ru.ru_maxrss);
	return 0;
}
