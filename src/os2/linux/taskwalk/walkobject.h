// The walk program's object file, as the build embedded it.
#ifndef BUSYSCAN_OS2_LINUX_WALKOBJECT_H
#define BUSYSCAN_OS2_LINUX_WALKOBJECT_H

extern "C" const unsigned char abTaskWalkObject[];
extern "C" const unsigned char abTaskWalkObjectEnd[];

#endif
