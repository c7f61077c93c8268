# The ASN.1 template codec: descriptors, creation and release, decoder,
# encoder and the universal item types.
target_sources(vnr_objs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tasn_utl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tasn_new.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tasn_fre.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tasn_dec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tasn_enc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tasn_typ.cpp
  ${CMAKE_CURRENT_LIST_DIR}/a_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/a_dup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asn_pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x_int64.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x_long.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x_bignum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asn1_item_list.cpp
)
