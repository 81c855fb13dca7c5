# Removes the run path of the ELF file FILE (cmake -DFILE=... -P remove_run_path.cmake).
file(RPATH_REMOVE FILE "${FILE}")
