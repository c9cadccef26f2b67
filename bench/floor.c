/*
 * The floors for the benchmark: per file, only the system calls the job
 * needs. Sets every regular file in the current directory (and, with -d,
 * below it, walked by openat and fdopendir without chdir) to noon of its
 * local date.
 *
 *   floor [-d]       the lease floor, the least that does the job safely:
 *                    a regular entry (by readdir's d_type) opened
 *                    read-only without following a link, fstat of what was
 *                    opened, a write lease taken (the share check),
 *                    futimens, the lease released, close
 *   floor -n [-d]    the reference without the share check: open, fstat,
 *                    futimens, close
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static long processed;
static int lease = 1;

static void
retime(int dirfd, const char *name)
{
	struct stat st;
	struct tm tm;
	struct timespec ts[2];
	time_t t;
	int fd;

	fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return;
	}
	/* Not mktime(3): it looks at the zone file again on every call. */
	t = st.st_mtim.tv_sec;
	localtime_r(&t, &tm);
	ts[0].tv_sec = ts[1].tv_sec =
	    t - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) + 12 * 3600;
	ts[0].tv_nsec = ts[1].tv_nsec = 0;
	if (lease && fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
		close(fd);
		return;
	}
	if (futimens(fd, ts) == 0)
		processed++;
	if (lease)
		fcntl(fd, F_SETLEASE, F_UNLCK);
	close(fd);
}

static void
scan(int dirfd, int depth, int recurse)
{
	DIR *dir = fdopendir(dirfd);
	struct dirent *e;

	if (dir == NULL)
		return;
	while ((e = readdir(dir)) != NULL) {
		if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
			continue;
		if (e->d_type == DT_REG)
			retime(dirfd, e->d_name);
		else if (e->d_type == DT_DIR && recurse && depth < 8) {
			int sub = openat(dirfd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			if (sub >= 0)
				scan(sub, depth + 1, recurse);
		}
	}
	closedir(dir);
}

int
main(int argc, char **argv)
{
	int recurse = 0, i;

	for (i = 1; i < argc; i++) {
		if (strcmp(argv[i], "-d") == 0)
			recurse = 1;
		else if (strcmp(argv[i], "-n") == 0)
			lease = 0;
	}
	/* A lease broken by another opener must not end the run. */
	signal(SIGIO, SIG_IGN);
	tzset();
	scan(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0, recurse);
	printf("%ld\n", processed);
	return 0;
}
