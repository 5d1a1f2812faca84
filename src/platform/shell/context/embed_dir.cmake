# Build-time step of velkar_page_assets(... BUILT_BY ...): lists DIR now that its files exist and embeds
# them with EMBED (velkar_embed) into OUT, defining FUNCTION.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIR} ${DIR}/*)
list(SORT files)
list(FIND files index.html index_at)
if(index_at EQUAL -1)
  message(FATAL_ERROR "page directory ${DIR} has no index.html")
endif()
execute_process(COMMAND ${EMBED} assets ${OUT} ${FUNCTION} ${DIR} ${files} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velkar_embed failed (${rc}) for ${DIR}")
endif()
