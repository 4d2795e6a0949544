# Copies FROM to TO (cmake -DFROM=... -DTO=... -P put.cmake) as npm's tarball
# should hold it whatever the umask of the build: readable by all, written by
# its owner, so that two builds of one commit pack the same bytes.
configure_file(${FROM} ${TO} COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
