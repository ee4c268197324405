#include "Lane.h"

Lane::Lane()
    : points { { 0.0f, 0.30f, 0.0f }, { 0.35f, 1.00f, 0.0f }, { 1.00f, 0.55f, 0.0f } }
{
}
