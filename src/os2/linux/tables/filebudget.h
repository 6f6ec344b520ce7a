// The budget of files that the snapshot may keep open.
#ifndef BUSYSCAN_OS2_LINUX_FILEBUDGET_H
#define BUSYSCAN_OS2_LINUX_FILEBUDGET_H

#include "os2/linux/tables/keptfiles.h"

// Raises the soft open-file limit to the hard one; once, at set-up.
void RaiseFileLimit();

// Derives the budget from the open-file limit as it is now.
void RefreshFileBudget();

// After the process ran out of files: keeps no more than it keeps now.
void LowerFileBudget();

bool MayKeepFile();

// Whether an errno value of an open means that the process or the system
// has no file left.
bool IsOutOfFiles(int iErrno);

// Counts fd as kept in *pfd.
void KeepFile(int* pfd, int fd);

// Closes a kept file and sets *pfd to -1; nothing when *pfd is -1.
void CloseKeptFile(int* pfd);

#endif
