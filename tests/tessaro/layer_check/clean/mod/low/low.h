/*
 * Declares low() and includes nothing, so it depends on no other module.
 */
#pragma once
int low();
