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
 *   floor -l [-d]    the lean floor, the same job in the fewest calls: the
 *                    close releases the lease, each directory is read by
 *                    getdents64 on its own descriptor (no DIR stream), and
 *                    a subdirectory is told by one fstat (its identity and
 *                    owner): 5 calls a file and 5 a directory
 *   floor -c [-d]    the careful floor, for directories that others may
 *                    write: the lean floor, but each regular entry is
 *                    looked at through O_PATH and fstat, skipped where it
 *                    may be a hard link of another owner's, and opened
 *                    read-only as that very object through /proc/self/fd:
 *                    7 calls a file and 5 a directory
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
static int lease = 1, lean = 0, careful = 0;
static int procfd = -1;
static uid_t euid;

/* The file `name` in `dirfd` as the careful way opens it, described in *st. */
static int
open_carefully(int dirfd, const char *name, struct stat *st)
{
	char number[16];
	int path, fd;

	path = openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
	if (path < 0)
		return -1;
	if (fstat(path, st) != 0 || !S_ISREG(st->st_mode) ||
	    (st->st_nlink > 1 && st->st_uid != euid)) {
		close(path);
		return -1;
	}
	snprintf(number, sizeof number, "%d", path);
	fd = openat(procfd, number, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	close(path);
	return fd;
}

static void
retime(int dirfd, const char *name)
{
	struct stat st;
	struct tm tm;
	struct timespec ts[2];
	time_t t;
	int fd;

	if (careful) {
		fd = open_carefully(dirfd, name, &st);
		if (fd < 0)
			return;
	} else {
		fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		if (fd < 0)
			return;
		if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
			close(fd);
			return;
		}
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
	if (lease && !lean)
		fcntl(fd, F_SETLEASE, F_UNLCK);
	close(fd);
}

static void
scan_lean(int dirfd, int depth, int recurse)
{
	static char records[9][32768];
	char *buffer = records[depth];
	long n, at;

	while ((n = getdents64(dirfd, buffer, sizeof records[0])) > 0) {
		for (at = 0; at < n;) {
			struct dirent64 *e = (struct dirent64 *)(buffer + at);

			at += e->d_reclen;
			if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
				continue;
			if (e->d_type == DT_REG)
				retime(dirfd, e->d_name);
			else if (e->d_type == DT_DIR && recurse && depth < 8) {
				struct stat st;
				int sub = openat(dirfd, e->d_name,
				    O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);

				if (sub < 0)
					continue;
				if (fstat(sub, &st) == 0)
					scan_lean(sub, depth + 1, recurse);
				close(sub);
			}
		}
	}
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
		else if (strcmp(argv[i], "-l") == 0)
			lean = 1;
		else if (strcmp(argv[i], "-c") == 0)
			lean = careful = 1;
	}
	euid = geteuid();
	if (careful && (procfd = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0)
		return 1;
	/* A lease broken by another opener must not end the run. */
	signal(SIGIO, SIG_IGN);
	tzset();
	if (lean) {
		int top = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

		scan_lean(top, 0, recurse);
		close(top);
	} else
		scan(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0, recurse);
	printf("%ld\n", processed);
	return 0;
}
